ALTER TABLE public.pagto_01 ADD status_dominio varchar(1) NULL;
