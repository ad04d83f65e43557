A 100
load ax, 0
load dx, 0
ifeq cx, dx, 0113
add ax, [bx]
add bx, 2
sub cx, 1
goto 0106
put bx
halt

