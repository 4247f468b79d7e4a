ALTER TABLE public.PAGTO_01 ADD protocolo_dominio varchar(50) NULL;
