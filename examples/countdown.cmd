A 100
load ax, 5
load bx, 0
sub ax, 1
ifeq ax, bx, 010F
goto 0106
put ax
halt

U 100
G 100
