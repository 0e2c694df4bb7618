# Core lists as taskset takes them ("2-5,8"), for the benchmark scripts (sourced).
count_cpus() { # "2-5,8" -> 5
  local n=0 part a b
  IFS=',' read -ra list <<<"$1"
  for part in "${list[@]}"; do
    a=${part%-*}; b=${part#*-}; n=$((n + b - a + 1))
  done
  echo "$n"
}
first_cpu() { local c=${1%%,*}; echo "${c%-*}"; }
