-- Alternate (customer) part numbers: key prefix + alternate number (+ $ suffix) -> part number.
-- A_APARTNUM holds the longest key the rule gives: 11 characters of P_PARTNUM, 30 of P_APARTNUM
-- and the dollar suffix, up to all 40 characters of P_PARTNUM.
CREATE TABLE SFTable (
    A_APARTNUM VARCHAR(81) COLLATE NOCASE,
    A_PARTNUM  VARCHAR(40) COLLATE NOCASE
);
