ALTER TABLE public.receber_01 ADD protocolo_dominio varchar(50) NULL;
