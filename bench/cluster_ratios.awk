# After median_summary.awk: three nodes against one, and the directory against none.
END {
  a1 = "cluster-1node"; a3 = "cluster-3nodes"
  if (m[a1, "deliveries_per_s"] > 0)
    printf "three nodes / one node at the same load per node: deliveries per second %.2fx (three" \
      " times the offered load: the overhead of the directory, not capacity; see the capacity" \
      " part), per CPU-second %.2fx\n",
      m[a3, "deliveries_per_s"] / m[a1, "deliveries_per_s"],
      m[a3, "deliveries_per_cpu_s"] / m[a1, "deliveries_per_cpu_s"]
  if (m["alone-3nodes", "deliveries_per_cpu_s"] > 0)
    printf "three nodes on the directory / three alone: deliveries per CPU-second %.2fx\n",
      m[a3, "deliveries_per_cpu_s"] / m["alone-3nodes", "deliveries_per_cpu_s"]
}
