SELECT t.e-- ?
FROM t WHERE x = 1.e5 + 1e-- ?
+ 2