ALTER TABLE public.nota_xml_01 ADD protocolo_dominio varchar(50) NULL;
