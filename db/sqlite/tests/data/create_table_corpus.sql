-- expect: ok
CREATE TABLE customers (
    id INTEGER PRIMARY KEY,
    email VARCHAR(255) NOT NULL UNIQUE,
    display_name TEXT COLLATE NOCASE,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    balance DECIMAL(12, 2) NOT NULL DEFAULT 0.00
)

-- expect: ok
CREATE TABLE orders (
  order_id integer primary key,
  customer_id integer not null references customers(id) on delete cascade on update no action,
  status text default 'new',
  total real default -0.5,
  placed date
)

-- expect: ok
CREATE TABLE "order lines" (
	"order" INTEGER NOT NULL,
	[line no] INTEGER NOT NULL,
	`sku` TEXT NOT NULL,
	qty UNSIGNED BIG INT DEFAULT (1),
	CONSTRAINT pk_lines PRIMARY KEY ("order", [line no] DESC),
	CONSTRAINT fk_order FOREIGN KEY ("order") REFERENCES orders (order_id) DEFERRABLE INITIALLY DEFERRED
)

-- expect: ok
create table if not exists settings(key text primary key, value blob default x'00FF', flag boolean default TRUE, ratio double precision default 1.5e-3)

-- expect: ok
CREATE TABLE audit (
    id INTEGER PRIMARY KEY,
    actor TEXT CONSTRAINT actor_nn NOT NULL CONSTRAINT actor_ref REFERENCES customers,
    action CHARACTER(20) CONSTRAINT action_default DEFAULT 'update',
    payload NVARCHAR(4000),
    UNIQUE (actor COLLATE RTRIM, action)
);

-- expect: ok
CREATE TABLE geo (lat REAL NOT NULL, lon REAL NOT NULL, label, PRIMARY KEY (lat, lon))

-- expect: ok
CREATE TABLE main.tree (node INTEGER PRIMARY KEY, parent INTEGER REFERENCES tree(node) ON DELETE SET NULL, depth INT DEFAULT +0)

-- expect: CREATE TABLE contains an unsupported suffix
CREATE TABLE kv (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID

-- expect: CREATE TABLE contains an unsupported suffix
CREATE TABLE typed (id INTEGER PRIMARY KEY, n INTEGER, s TEXT) STRICT

-- expect: unsupported column clause "AUTOINCREMENT"
CREATE TABLE seq (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT)

-- expect: unsupported column clause "GENERATED"
CREATE TABLE boxes (w REAL, h REAL, area REAL GENERATED ALWAYS AS (w + h) STORED)

-- expect: unsupported column clause "AS"
CREATE TABLE boxes2 (w REAL, h REAL, half REAL AS (w + 0) VIRTUAL)

-- expect: CHECK table constraints are outside the bounded rebuild grammar
CREATE TABLE prices (amount INT, CHECK (amount + 0))

-- expect: unsupported column clause "ON"
CREATE TABLE slugs (slug TEXT UNIQUE ON CONFLICT REPLACE)

-- expect: comments are outside the bounded rebuild grammar
CREATE TABLE notes (
    id INTEGER PRIMARY KEY, -- surrogate key
    body TEXT
)

-- expect: comments are outside the bounded rebuild grammar
CREATE TABLE notes2 (id INTEGER PRIMARY KEY /* key */, body TEXT)

-- expect: unsupported token starting at byte 47
CREATE TABLE prices2 (amount INT CHECK (amount > 0))

-- expect: explicit NULL clauses are outside the bounded rebuild grammar
CREATE TABLE loose (a INT NULL)

-- expect: rebuild supports only BINARY, NOCASE, and RTRIM collations
CREATE TABLE nouns (word TEXT COLLATE "unicode")

-- expect: quoted declared types are outside the bounded rebuild grammar
CREATE TABLE oddtype (a "my type")

-- expect: table constraint contains an unsupported tail
CREATE TABLE links (a INT, b INT, FOREIGN KEY (a) REFERENCES customers (id) MATCH SIMPLE)

-- expect: DEFAULT numeric literal requires digits
CREATE TABLE expr_default (a INT DEFAULT (abs(-1)))

-- expect: DEFAULT must use a bounded literal atom
CREATE TABLE quoted_default (a TEXT DEFAULT "word")

-- expect: ok
CREATE TABLE "Ünïcode ""quoted"" table" ("naïve col" TEXT, [日本] INT, x INT DEFAULT 'ünï')

-- expect: ok
CREATE TABLE "schema_migrations" ("version" varchar NOT NULL PRIMARY KEY)

-- expect: ok
CREATE TABLE IF NOT EXISTS "django_session" ("session_key" varchar(40) NOT NULL PRIMARY KEY, "session_data" text NOT NULL, "expire_date" datetime NOT NULL)

-- expect: ok
CREATE TABLE invoice_items (
    invoice_id INTEGER NOT NULL,
    line INTEGER NOT NULL,
    product_sku TEXT NOT NULL,
    unit_price NUMERIC(10,2) NOT NULL DEFAULT 0,
    discount REAL DEFAULT .0,
    PRIMARY KEY (invoice_id, line),
    FOREIGN KEY (invoice_id) REFERENCES orders (order_id) ON DELETE CASCADE ON UPDATE RESTRICT NOT DEFERRABLE INITIALLY IMMEDIATE,
    UNIQUE (invoice_id, product_sku COLLATE NOCASE)
)

-- expect: unsupported column clause "x0"
CREATE TABLE sensor_readings(ts INTEGER NOT NULL, sensor TEXT NOT NULL, value DOUBLE, flags INT DEFAULT 0x0, PRIMARY KEY(ts, sensor))

-- expect: ok
CREATE TABLE sensor_readings2(ts INTEGER NOT NULL, sensor TEXT NOT NULL, value DOUBLE, flags INT DEFAULT 0, PRIMARY KEY(ts, sensor))

-- expect: unsupported column clause "CONSTRAINT"
CREATE TABLE odd_constraint (a INT CONSTRAINT c1 CONSTRAINT c2 NOT NULL)

-- expect: ok
CREATE TABLE `app_users` (`id` INTEGER PRIMARY KEY, `login` TEXT NOT NULL UNIQUE, `is_admin` BOOLEAN NOT NULL DEFAULT FALSE, `created` TIMESTAMP DEFAULT CURRENT_TIMESTAMP)
