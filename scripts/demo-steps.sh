# The demo's steps, run once natively and once with the Win32 programs; $v, $q and $l name
# vandro, qzt and lumsen, and the working folder holds a copy of examples/.
show $v
show $v -rc old_24pin.cfg
show cat old_24pin.c
show $v dotmatrix_24.src dotmatrix_9 laser_300
show $v -c dotmatrix_24 dotmatrix_9 laser_300
show cat dotmatrix_24.c
show $v -r old_24pin.cfg
show cat old_24pin.src
show $v -rq dotmatrix_24.cfg dotmatrix_9 laser_300
show cat laser_300.src
show $v dotmatrix_24.src dotmatrix_9 laser_300
show $v -V
show $v -rc escp_24.cfg
show cat escp_24.c
