UPDATE t SET v = :v /* a /* b */ OR id > 0 --*/
-- cWHERE id = :id /*! , w = :w */ # c
$q$-- :x
$q$ || :v // c :y
--c
AND n = 5 --n