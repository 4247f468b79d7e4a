ALTER TABLE public.nota_xml_01 ADD status_dominio varchar(1) NULL;
