-- Customers. The customer export lists its eight values in the first eight columns; the purchase
-- order number stands after them and stays null until the salesperson enters one on the handheld.
CREATE TABLE SFTable (
    C_CUSTID   VARCHAR(12) COLLATE NOCASE,
    C_CUSTNAME VARCHAR(40) COLLATE NOCASE,
    C_ADDRESS  VARCHAR(40) COLLATE NOCASE,
    C_CITY     VARCHAR(30) COLLATE NOCASE,
    C_STATE    VARCHAR(20) COLLATE NOCASE,
    C_ZIP      VARCHAR(10) COLLATE NOCASE,
    C_PHONE    VARCHAR(20) COLLATE NOCASE,
    C_CONTACT  VARCHAR(30) COLLATE NOCASE,
    C_CUSTPO   VARCHAR(20) COLLATE NOCASE DEFAULT NULL
);
