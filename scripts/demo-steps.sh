# The demo's steps, run once natively and once with the Win32 programs; $v, $q and $l name
# vandro, qzt and lumsen, and the working folder holds a copy of examples/.
show $v

# qzt with its own plug-ins: a PNG to BMP, a JPEG described and boxed, a PNG to JPEG.
show $q -d sunset.png; echo
show $q -v photo.jpg
show $q -b photo.jpg; echo
show cat photo.bb
show $q -x sunset.png sunset.jpg; echo
