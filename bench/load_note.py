"""The load line of the generated reports (bench/report_write.py,
bench/growth_write.py): when the load average during the run went above the
number of cores, the report says that its figures are distorted."""
import re


def machine(R):
    """The processor with the machine's core count."""
    found = re.match(r"(.*) x (\d+)$", R.get("cpu", ""))
    return f"{found.group(1)}, {found.group(2)} cores" if found else R.get("cpu", "")


def pinning(R):
    """A Markdown list item: the cores the run was pinned to, or None."""
    found = re.match(r"(.*) x (\d+)$", R.get("cpu", ""))
    if not found or not R.get("cores_allowed"):
        return None
    total, allowed = int(found.group(2)), int(R["cores_allowed"])
    if allowed >= total:
        return f"- Cores: the run could use all {total} (not pinned)."
    return (f"- Cores: the run was pinned to {allowed} of the {total} (CPUs {R['cpus_allowed']}, "
            "its CPU affinity, inherited by every program it started); the other "
            f"{total - allowed} were left to other work. The load average is the whole machine's.")


def pinned_busy(R):
    """The share (0-1) of the run's time the cores it may use were busy, or None."""
    try:
        b0, t0 = (int(x) for x in R["allowed_jiffies.start"].split())
        b1, t1 = (int(x) for x in R["allowed_jiffies.end"].split())
    except (KeyError, ValueError):
        return None
    return (b1 - b0) / (t1 - t0) if t1 > t0 else None


def load_note(R):
    """A Markdown list item, or None on a machine that was not overloaded."""
    loads = [float(v) for k, v in R.items()
             if (k.endswith(".load") or k.endswith("load_after")) and v]
    found = re.search(r"x (\d+)$", R.get("cpu", ""))
    if not loads or not found:
        return None
    cores = int(found.group(1))
    busy = pinned_busy(R)
    allowed = int(R.get("cores_allowed") or cores)
    if allowed < cores and busy is not None:
        # Pinned: the machine's load counts the other cores' work too; what
        # tells whether the run waited is how busy its own cores were.
        return (f"- Load: the machine's load average went from {min(loads):.1f} to "
                f"{max(loads):.1f} on its {cores} cores; the {allowed} cores this run was "
                f"pinned to were busy {busy * 100:.0f} % of the run's time (from `/proc/stat`, "
                "this run's own work included; well below 100 % they were not short of time on "
                "the whole).")
    if max(loads) <= cores:
        return None
    return (f"- **Overloaded machine:** the load average during this run went from "
            f"{min(loads):.1f} to {max(loads):.1f} on the machine's {cores} cores (other work on the "
            "machine), so its wall times and rates mostly measure waiting for a core and are "
            "not comparable with a run on an idle machine; the CPU times are less affected.")
