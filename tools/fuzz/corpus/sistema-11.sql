SELECT 1
FROM information_schema.tables
WHERE table_name = 'log_integracao'
AND table_schema = 'public'
