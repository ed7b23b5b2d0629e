-- The contact table. AUTOINCREMENT: an IDNo once given is never given to
-- another contact, even after the contact that had it was deleted. The
-- program always writes both texts; a Null comes only from an older file
-- brought over, and is kept as it was.
CREATE TABLE tblContacts (
    IDNo      INTEGER PRIMARY KEY AUTOINCREMENT,
    ConName   TEXT,
    ContactNo TEXT
);
