A 100
load dx, 0
ifeq cx, dx, 010E
load ax, cx
put ax
sub cx, 1
goto 0103
halt

