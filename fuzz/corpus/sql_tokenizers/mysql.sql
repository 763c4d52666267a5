	select * from `t` where x = 0x1F and y = "a\"b" # c
limit 10