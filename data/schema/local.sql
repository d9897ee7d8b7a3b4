-- DB/LOCAL.DB: the reference catalogue from the maker's server (attached as
-- local, replaced whole by a catalogue update).
PRAGMA page_size=4096;
CREATE TABLE gamesdb (
  id INTEGER PRIMARY KEY,
  name TEXT,
  platform INTEGER,
  year TEXT,
  publisher TEXT,
  genre TEXT,
  cname TEXT,
  cover TEXT,
  coverb TEXT,
  screen TEXT,
  players TEXT,
  rate REAL,
  folder TEXT,
  pos INTEGER DEFAULT 0,
  posb INTEGER DEFAULT 0,
  scr INTEGER DEFAULT 0,
  mus INTEGER DEFAULT 0
);
CREATE INDEX idx_gamesdb_platform ON gamesdb(platform);
CREATE INDEX idx_gamesdb_platform_name ON gamesdb(platform, name);

CREATE TABLE catalog (
  id INTEGER PRIMARY KEY,
  name TEXT,
  platform INTEGER,
  year TEXT,
  publisher TEXT,
  productid TEXT,
  genre TEXT,
  region TEXT,
  cname TEXT,
  pos INTEGER DEFAULT 0,
  rate REAL
);
CREATE INDEX idx_catalog_platform_name ON catalog(platform, name);

CREATE TABLE rominfo (
  platform INTEGER,
  crc TEXT,
  info TEXT
);
CREATE INDEX idx_rominfo_platform_crc ON rominfo(platform, crc);

CREATE TABLE download (
  platform INTEGER,
  link TEXT,
  path TEXT,
  info TEXT
);

CREATE TABLE sysinfo (
  pl INTEGER,
  txt TEXT
);
-- The schema version OpenMainDB upgrades from (kSchemaVersion in schema_upgrade.h).
PRAGMA user_version=1;
