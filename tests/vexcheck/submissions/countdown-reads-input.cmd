A 100
get cx
load dx, 0
ifeq cx, dx, 010E
put cx
sub cx, 1
goto 0104
halt

