SELECT A /* it's */ -- don't
FROM "O'T" WHERE B = ''
