-- DB/SECRETS.DB: the shipped cheat codes and game secrets (attached as secrets).
PRAGMA page_size=4096;
CREATE TABLE secrets (
  id INTEGER PRIMARY KEY,
  name TEXT,
  platform INTEGER,
  text TEXT
);
CREATE INDEX idx_secrets_platform ON secrets(platform);
CREATE TABLE gg_list (
  id INTEGER PRIMARY KEY,
  name TEXT,
  region TEXT,
  serial TEXT,
  crc TEXT,
  platform INTEGER
);
CREATE INDEX idx_gg_list_platform ON gg_list(platform);
CREATE TABLE gg_code (
  id INTEGER PRIMARY KEY,
  id_gg INTEGER,
  name TEXT,
  format TEXT,
  code TEXT,
  info TEXT,
  hacker TEXT,
  platform INTEGER,
  fdb INTEGER DEFAULT 0
);
CREATE INDEX idx_gg_code_gg ON gg_code(id_gg);
-- The schema version OpenMainDB upgrades from (kSchemaVersion in schema_upgrade.h).
PRAGMA user_version=1;
