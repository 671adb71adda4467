# The demo's steps, run once natively and once with the Win32 programs; $v, $q and $l name
# vandro, qzt and lumsen, and the working folder holds a copy of examples/.
show $v
show $v -rc old_24pin.cfg
show cat old_24pin.c
show $v escp_24.src escp_9 pcl_300
show $v -c escp_24 escp_9 pcl_300
show cat escp_24.c
show $v -r old_24pin.cfg
show cat old_24pin.src
show $v -rq escp_24.cfg escp_9 pcl_300
show cat pcl_300.src
show $v escp_24.src escp_9 pcl_300
