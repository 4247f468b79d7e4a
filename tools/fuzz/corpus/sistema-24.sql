ALTER TABLE public.receber_01 ADD status_dominio varchar(1) NULL;
