# The demo's steps, run once natively and once with the Win32 programs; $v, $q and $l name
# vandro, qzt and lumsen, and the working folder holds a copy of examples/.
show $v
# lumsen makes no job here: with standard input on a character device it shows its usage, and
# an unknown printer gives the spooler's message.
show $l </dev/null
printf '\033@lumsen demo\r\n\f' > raw.prn
show $l -pNoSuchPrinter raw.prn
