-- The contact table. AUTOINCREMENT: an IDNo once given is never given to
-- another contact, even after the contact that had it was deleted.
CREATE TABLE tblContacts (
    IDNo      INTEGER PRIMARY KEY AUTOINCREMENT,
    ConName   TEXT NOT NULL,
    ContactNo TEXT NOT NULL
);
