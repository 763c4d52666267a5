
UPDATE t SET v = 'C:\' || E'it\'s;' || e'\\' WHERE id = 1; UPDATE t SET w = 'x''y' -- E'
WHERE Exists(SELECT 1)