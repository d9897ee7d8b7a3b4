-- DB/GAMES.DB: the user's catalogue and the program's own tables.
PRAGMA page_size=4096;
CREATE TABLE games_7z (
  id INTEGER PRIMARY KEY,
  name TEXT,
  platform INTEGER,
  size INTEGER DEFAULT 0,
  [7z] INTEGER DEFAULT 0,
  one INTEGER DEFAULT 0,
  year TEXT,
  publisher TEXT,
  genre TEXT,
  players TEXT,
  irate REAL,
  pos INTEGER DEFAULT 0,
  mus INTEGER DEFAULT 0,
  rate INTEGER DEFAULT 0
);
CREATE INDEX idx_games_7z_platform_name ON games_7z(platform, name);

CREATE TABLE games (
  id INTEGER PRIMARY KEY,
  id_z7 INTEGER,
  name TEXT,
  platform INTEGER,
  info TEXT,
  size INTEGER DEFAULT 0,
  [7z] INTEGER DEFAULT 0,
  fav INTEGER DEFAULT 0,
  rate INTEGER DEFAULT 0,
  runs INTEGER DEFAULT 0
);
CREATE INDEX idx_games_z7_platform ON games(id_z7, platform, [7z]);
CREATE INDEX idx_games_platform_name ON games(platform, name);

CREATE TABLE emuls (
  name TEXT,
  platform INTEGER,
  cmd TEXT,
  ext TEXT,
  hook TEXT,
  url TEXT,
  multi INTEGER DEFAULT 0,
  exe TEXT
);
CREATE INDEX idx_emuls_platform ON emuls(platform);

CREATE TABLE multiemuls (
  name TEXT,
  platform INTEGER
);

CREATE TABLE multigame (
  id INTEGER PRIMARY KEY,
  name TEXT,
  pos INTEGER DEFAULT 0
);

CREATE TABLE multigame_roms (
  id INTEGER PRIMARY KEY,
  id_mg INTEGER,
  id_rom INTEGER,
  sort INTEGER DEFAULT 0,
  gname TEXT,
  name TEXT,
  platform INTEGER
);
CREATE INDEX idx_multigame_roms_mg ON multigame_roms(id_mg);

-- User cheat codes and secrets; the shipped ones live in SECRETS.DB.
CREATE TABLE secrets (
  id INTEGER PRIMARY KEY,
  name TEXT,
  platform INTEGER,
  text TEXT
);
CREATE TABLE gg_list (
  id INTEGER PRIMARY KEY,
  name TEXT,
  region TEXT,
  serial TEXT,
  crc TEXT,
  platform INTEGER
);
CREATE TABLE gg_code (
  id INTEGER PRIMARY KEY,
  id_gg INTEGER,
  name TEXT,
  format TEXT,
  code TEXT,
  info TEXT,
  hacker TEXT,
  platform INTEGER,
  fdb INTEGER DEFAULT 1
);
CREATE INDEX idx_gg_code_gg ON gg_code(id_gg);

CREATE TABLE retroarchcores (
  id INTEGER PRIMARY KEY,
  name TEXT,
  dll TEXT,
  ver TEXT,
  date TEXT,
  platform INTEGER,
  x64 INTEGER DEFAULT 1
);

CREATE TABLE music (
  id INTEGER PRIMARY KEY,
  platform INTEGER,
  game_name TEXT,
  song_name TEXT,
  song_pos INTEGER DEFAULT 0
);

CREATE TABLE youtube (
  id INTEGER PRIMARY KEY,
  link TEXT,
  descr TEXT,
  platform INTEGER
);

CREATE TABLE xmpp (
  id INTEGER PRIMARY KEY,
  profile TEXT,
  sender TEXT,
  recipient TEXT,
  msg TEXT,
  color TEXT
);

CREATE TABLE search_log (
  txt TEXT,
  type INTEGER,
  platform INTEGER
);
CREATE INDEX idx_search_log_type_platform ON search_log(type, platform);

CREATE TABLE mame (
  name TEXT,
  cloneof TEXT,
  description TEXT,
  year TEXT,
  manufacturer TEXT,
  genre TEXT,
  mus INTEGER DEFAULT 0,
  pos INTEGER DEFAULT 0
);
CREATE INDEX idx_mame_name ON mame(name);
-- The schema version OpenMainDB upgrades from (kSchemaVersion in schema_upgrade.h).
PRAGMA user_version=1;
