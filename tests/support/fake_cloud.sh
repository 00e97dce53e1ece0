# Sourced by scripts that run the application logged in against the fake memo cloud.

# Starts the fake memo cloud as a coprocess and points the application's memo and log-in services at
# it; every other service points where nothing listens, so nothing leaves the machine. Sets `port`
# and `token` (a session the cloud accepts) and adds the cloud to the caller's `pids`.
start_fake_cloud() { # sync peer binary
  coproc CLOUD { exec "$1" cloud; }
  pids+=("$CLOUD_PID")
  read -r port token <&"${CLOUD[0]}"
  for svc in CLOUD FEED APP AI VESK TR REMOTE VILLAGE; do export "LUMORA_${svc}_BASE=http://127.0.0.1:9"; done
  export LUMORA_MEMO_BASE=http://127.0.0.1:$port/memo LUMORA_IDP_BASE=http://127.0.0.1:$port/idp
}

# A returning user's folders under a home: the first-run welcome, a modal question, was answered.
make_user_home() { # home
  mkdir -p "$1/data/ZovidaRodode" "$1/config/ZovidaRodode" "$1/run" && chmod 700 "$1/run"
  printf '[General]\nlumora.sticker.onboarded=true\n' >"$1/config/ZovidaRodode/ZovidaRodode.conf"
}
