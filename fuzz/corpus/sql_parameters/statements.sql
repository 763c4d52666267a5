INSERT INTO t (a, b) VALUES (:a, :"b c");
SELECT * FROM t WHERE a = :A and c = '::x' -- :no
;UPDATE t SET a = :a /* :no */