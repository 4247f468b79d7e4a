UPDATE T SET A = '' WHERE B = '' AND C <> '' AND D >= '' AND E<=''
