SELECT TI_BLOB(P.OBS), dbms_lob.substr(P.X) FROM P
