# Per benchmark name, the median (min-max) of each key in `keys` over the lines
# "name=N key=value ..." that carry deliveries; the medians stay in m[name, key] for an END
# block of a script given after this one.
function med(a, n,   i, j, t) {
  for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
  return n % 2 ? a[(n+1)/2] : (a[n/2] + a[n/2+1]) / 2
}
{
  delete f
  for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
  if (!("deliveries" in f)) next
  n = f["name"]; if (!(n in count)) order[++names] = n
  c = ++count[n]
  nk = split(keys, k, " ")
  for (i = 1; i <= nk; i++) v[n, k[i], c] = f[k[i]]
}
END {
  nk = split(keys, k, " ")
  for (o = 1; o <= names; o++) {
    n = order[o]; printf "%s (%d runs):", n, count[n]
    for (i = 1; i <= nk; i++) {
      delete a; lo = ""; hi = ""
      for (c = 1; c <= count[n]; c++) {
        x = v[n, k[i], c] + 0; a[c] = x
        if (lo == "" || x < lo) lo = x; if (hi == "" || x > hi) hi = x
      }
      m[n, k[i]] = med(a, count[n])
      printf " %s=%g (%g-%g)", k[i], m[n, k[i]], lo, hi
    }
    printf "\n"
  }
}
