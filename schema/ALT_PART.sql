-- Alternate (customer) part numbers: key prefix + alternate number (+ $ suffix) -> part number.
CREATE TABLE SFTable (
    A_APARTNUM VARCHAR(60) COLLATE NOCASE,
    A_PARTNUM  VARCHAR(40) COLLATE NOCASE
);
