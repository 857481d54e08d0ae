-- HX40210 group roles of a PostgreSQL cluster. Roles belong to the cluster, not to one
-- database: load this once per cluster, as a role with CREATEROLE, before
-- schema.postgresql.sql, which grants them the tables:
--   psql -v ON_ERROR_STOP=1 -d postgres -f db/roles.postgresql.sql
-- Loading it again changes nothing, and needs no privilege once the roles are there.
--
-- None of them can log in. Each person signs in with a login role of their own that is a
-- member of one of them, e.g.
--   CREATE ROLE wang LOGIN PASSWORD '...' IN ROLE hx_clerk;
-- (or without a password, for peer or Kerberos authentication), and is mapped to their
-- suite user IDs in PMT06.
--
--   hx_reader  reads what the programs show: employees, code tables, users and grants
--   hx_clerk   hx_reader, and adds, changes and deletes employees
--   hx_admin   hx_clerk, and keeps the code tables, branches, users, groups, grants and
--              the accounts' mapping
--   hx_server  the application server: hx_clerk, the code-table editor's changes it
--              passes on, and its own replay table
--   hx_audit   owns what writes the access log; granted to no one, so that no user writes
--              the log but through its function
--   hx_history owns the field history; no one is made a member of it, so no one but a
--              superuser can change what its triggers wrote
DO $$
DECLARE
  r text;
  m text[];
BEGIN
  FOREACH r IN ARRAY ARRAY['hx_reader', 'hx_clerk', 'hx_admin', 'hx_server', 'hx_audit',
                         'hx_history'] LOOP
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN
      BEGIN
        EXECUTE format('CREATE ROLE %I NOLOGIN', r);
      EXCEPTION WHEN duplicate_object OR unique_violation THEN
        NULL;  -- made meanwhile by another session
      END;
    END IF;
  END LOOP;
  -- {member, role it is granted}
  FOREACH m SLICE 1 IN ARRAY ARRAY[['hx_clerk', 'hx_reader'], ['hx_admin', 'hx_clerk'],
                                   ['hx_server', 'hx_clerk']] LOOP
    IF NOT EXISTS (SELECT FROM pg_auth_members a
                   JOIN pg_roles g ON g.oid = a.roleid
                   JOIN pg_roles u ON u.oid = a.member
                   WHERE u.rolname = m[1] AND g.rolname = m[2]) THEN
      EXECUTE format('GRANT %I TO %I', m[2], m[1]);
    END IF;
  END LOOP;
END
$$;
