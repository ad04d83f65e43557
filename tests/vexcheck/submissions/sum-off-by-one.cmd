A 100
load ax, 0
load dx, FFFF
ifeq cx, dx, 0113
add ax, [bx]
add bx, 2
sub cx, 1
goto 0106
put ax
halt

