# The demo's steps, run once natively and once with the Win32 programs; $v, $q and $l name
# vandro, qzt and lumsen, and the working folder holds a copy of examples/.
show $v
show $v -rc old_24pin.cfg
show cat old_24pin.c
show $v -r old_24pin.cfg
show cat old_24pin.src
show $v -V
show $v -rc escp_24.cfg
show cat escp_24.c
