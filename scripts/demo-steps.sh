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
# qzt: bounding boxes of an EPS file with a binary header and of an enhanced metafile, then the
# PostScript cut out of the EPS file (the original stays as figure.eps.bak).
show $q -b figure.eps
echo
show cat figure.bb
show $q -p figure.eps
show head -c 120 figure.eps
echo
show $q -v page.emf
show $q -b:300 page.emf
echo
show cat page.bb
