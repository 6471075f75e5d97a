# A parameterized batch job run with the raw_exec driver (tarnis-run installed on every client, e.g. from the
# Debian package). Dispatch one job per shard:
#   for i in 0 1 2 3; do nomad job dispatch -meta shard=$i -meta shards=4 tarnis-batch; done
# The input and the task folder are on a path every client sees (/srv/tarnis here).
job "tarnis-batch" {
  type = "batch"

  parameterized {
    meta_required = ["shard", "shards"]
    meta_optional = ["task"]
  }

  meta {
    task = "00000000-0000-4000-8000-000000000000"
  }

  group "run" {
    # A failed attempt is started again; --resume goes on after the rows it has written.
    restart {
      attempts = 3
      mode     = "fail"
    }

    task "tarnis-run" {
      driver = "raw_exec"

      config {
        command = "/usr/bin/tarnis-run"
        args = [
          "--app-dir", "/srv/tarnis",
          "--task", "${NOMAD_META_task}",
          "--input", "/srv/tarnis/rows.csv",
          "--key", "id",
          "--shard", "${NOMAD_META_shard}/${NOMAD_META_shards}",
          "--resume",
          "--timeout", "300",
          "--output", "/srv/tarnis/out/part-${NOMAD_META_shard}.jsonl",
          "--export", "/srv/tarnis/out/${NOMAD_META_shard}",
        ]
      }

      env {
        QT_QPA_PLATFORM             = "offscreen"
        QTWEBENGINE_DISABLE_SANDBOX = "1"
      }

      resources {
        cpu    = 1000
        memory = 1024
      }
    }
  }
}
