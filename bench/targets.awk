# The targets of the speed work, each with PASS or MISS, from the figures bench/run gathered:
# lines of KIND CORPUS VALUE [LABEL...], KIND being wall or user (seconds), files (how many),
# rss (KiB) or held (bytes). A figure that is missing (a peer not installed) makes its target
# MISS.
#
#   awk [-v only=modes] -f bench/targets.awk FIGURES
#
# With only=modes, the targets of the matching modes and several pairs (7) alone.
{
    label = $4
    for (i = 5; i <= NF; ++i) {
        label = label " " $i
    }
    if ($1 == "wall" || $1 == "user") {
        fig[$1, $2, label] = $3
    } else {
        fig[$1, $2] = $3
        corpora[$2] = 1
    }
}

function has(kind, corpus, label) {
    return (kind, corpus, label) in fig
}
function t(corpus, label) {
    return fig["wall", corpus, label]
}
# t(corpus, label) / t(corpus, peer), 0 where either is missing.
function ratio_of(corpus, label, peer) {
    return has("wall", corpus, label) && t(corpus, peer) > 0 ? t(corpus, label) / t(corpus, peer) : 0
}
function verdict(ok) {
    return ok ? "PASS" : "MISS"
}
function row(target, figures, ok) {
    printf "| %s | %s | %s |\n", target, figures, verdict(ok)
}

END {
    print "### Targets"
    print ""
    print "| target | this run | result |"
    print "|---|---|---|"
    if (only != "modes") {
        mainTargets()
    }
    modeTargets()
    print ""
    if (only != "modes") {
        regexTargets()
    }
}

# (7): dry runs on the scan corpus, --preserve-case with --diff on the rewrite corpus.
function modeTargets(  one, exact, rgExact, pairs, rgPairs, plain, preserve, ok, ratio) {
    one = "dry run -w"
    exact = "dry run -w -s"
    rgExact = "rg -j1 -c -s -F -w"
    pairs = "dry run -w, 2,000 pairs"
    rgPairs = "rg -j1 -c -i -F -w -f (2,000 texts)"
    plain = "dry run --diff"
    preserve = "dry run --diff --preserve-case"

    ok = has("wall", "modes", exact) && t("modes", rgExact) > 0
    ratio = ok ? t("modes", exact) / t("modes", rgExact) : 0
    row("(7) -s: not slower than rg -j1 -s -F", sprintf("%.2f x (%.3f s against %.3f s)", ratio,
        t("modes", exact), t("modes", rgExact)), ok && ratio <= 1)

    ok = has("wall", "modes", pairs) && t("modes", one) > 0
    ratio = ok ? t("modes", pairs) / t("modes", one) : 0
    row("(7) 2,000 pairs with -w: at most 2 x the single pair", sprintf("%.2f x (%.3f s against %.3f s)",
        ratio, t("modes", pairs), t("modes", one)), ok && ratio <= 2)

    ok = has("wall", "modes", pairs) && t("modes", rgPairs) > 0
    ratio = ok ? t("modes", pairs) / t("modes", rgPairs) : 0
    row("(7) 2,000 pairs with -w: not slower than rg -j1 -F -w -f",
        sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("modes", pairs), t("modes", rgPairs)),
        ok && ratio <= 1)

    ok = has("wall", "modes", preserve) && t("modes", plain) > 0
    ratio = ok ? t("modes", preserve) / t("modes", plain) : 0
    row("(7) --preserve-case: within 5 % of the default", sprintf("%.2f x (%.3f s against %.3f s)",
        ratio, t("modes", preserve), t("modes", plain)), ok && ratio <= 1.05)
}

function mainTargets(  ok, cost, ratio, text, small, large, nsmall, nlarge, growth, worst,
                       worstCorpus, over, c, ours, rg, bare) {
    ours = "batchreplace-cli"
    rg = "rg -j1 (read+search)"

    sync = "sd; sync -f"
    ok = has("wall", "rewrite", ours) && has("wall", "rewrite", "sd") && has("wall", "rewrite", sync)
    ok = ok && t("rewrite", ours) < t("rewrite", "sd") && t("rewrite", ours) < t("rewrite", sync)
    row("(2) word in every file, with the journal: faster than sd and than sd; sync -f",
        sprintf("%.3f s; sd %.3f s (%.2f x); sd; sync -f %.3f s (%.2f x); sed -i %.3f s",
                t("rewrite", ours), t("rewrite", "sd"), ratio_of("rewrite", ours, "sd"),
                t("rewrite", sync), ratio_of("rewrite", ours, sync), t("rewrite", "sed -i")), ok)

    bare = ours " --no-journal"
    ok = has("wall", "rewrite", ours) && has("wall", "rewrite", bare) && t("rewrite", bare) > 0
    cost = ok ? t("rewrite", ours) / t("rewrite", bare) - 1 : 0
    row("(2) the journal for --undo costs less than 15 % of the run",
        sprintf("%+.1f %% (%.3f s against %.3f s with --no-journal)", cost * 100,
                t("rewrite", ours), t("rewrite", bare)), ok && cost < 0.15)

    ok = has("wall", "scan", ours) && has("wall", "scan", rg) && t("scan", rg) > 0
    ratio = ok ? t("scan", ours) / t("scan", rg) : 0
    text = sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("scan", ours), t("scan", rg))
    if (ok && has("wall", "scan", ours " -n (dry run)")) {
        text = text sprintf("; dry run %.2f x", t("scan", ours " -n (dry run)") / t("scan", rg))
    }
    if (has("user", "scan", ours) && fig["user", "scan", rg] > 0) {
        text = text sprintf("; user time %.2f x (%.3f s against %.3f s)",
                            fig["user", "scan", ours] / fig["user", "scan", rg],
                            fig["user", "scan", ours], fig["user", "scan", rg])
    }
    row("(1) word in 1 % of files: at most 1.2 x rg -j1", text, ok && ratio <= 1.2)
    dry = ours " -n (dry run)"
    ratio = ratio_of("scan", dry, rg)
    row("(1) its dry run faster than rg -j1",
        sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("scan", dry), t("scan", rg)),
        ratio > 0 && ratio < 1)

    ok = has("wall", "steady", ours) && ("ratio", "steady") in fig
    row("(2b) the journal in steady use (past retention): within 5 % of --no-journal",
        sprintf("%+.1f %%: median of %d ratios (%.3f s against %.3f s)",
                (fig["ratio", "steady"] - 1) * 100, fig["rounds", "steady"], t("steady", ours),
                t("steady", ours " --no-journal")), ok && fig["ratio", "steady"] <= 1.05)

    treeRun = "batchreplace-cli -w -k --line-ends keep work"
    treeDry = "batchreplace-cli -n (dry run)"
    ratio = ratio_of("tree", treeRun, "rg -l, xargs sd")
    row("(6) real tree with -k: faster than rg -l, xargs sd",
        sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("tree", treeRun),
                t("tree", "rg -l, xargs sd")), ratio > 0 && ratio < 1)
    ratio = ratio_of("tree", treeDry, "rg -c (all cores)")
    row("(6) its dry run within 1.2 x rg -c (all cores)",
        sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("tree", treeDry),
                t("tree", "rg -c (all cores)")), ratio > 0 && ratio <= 1.2)

    ratio = ratio_of("scale-20000", dry, rg)
    row(sprintf("(4b) %d small files: the dry run not slower than rg -j1", fig["files", "scale-20000"]),
        sprintf("%.2f x (%.3f s against %.3f s)", ratio, t("scale-20000", dry),
                t("scale-20000", rg)), ratio > 0 && ratio <= 1)

    small = "scale-20000"
    nsmall = fig["files", small]
    split("scale-200000 scale-1000000", larger, " ")
    for (k = 1; k <= 2; ++k) {
        large = larger[k]
        nlarge = fig["files", large]
        ok = has("wall", small, ours) && has("wall", large, ours) && t(small, ours) > 0 && nlarge > 0
        growth = ok ? (t(large, ours) / nlarge) / (t(small, ours) / nsmall) : 0
        row(sprintf("(4) per-file cost at %d files within 20 %% of that at %d", nlarge, nsmall),
            ok ? sprintf("%.0f us against %.0f us a file: %.2f x", t(large, ours) / nlarge * 1e6,
                         t(small, ours) / nsmall * 1e6, growth) : "not measured",
            ok && growth <= 1.2)
    }
    text = ""
    ok = 1
    split(small " scale-200000 scale-1000000", sizes, " ")
    for (k = 1; k <= 3; ++k) {
        c = sizes[k]
        ratio = ratio_of(c, ours, "sd")
        ok = ok && ratio > 0 && ratio < 1
        text = text sprintf("%s%d files: %.3f s against %.3f s (%.2f x)", k > 1 ? "; " : "",
                            fig["files", c], t(c, ours), t(c, "sd"), ratio)
    }
    row("(4) small files: faster than sd at 20,000, 200,000 and 1,000,000 files", text, ok)

    ok = has("wall", "tree-walk", ours) && fig["wall", "tree-walk", "rg --files"] > 0
    ratio = ok ? t("tree-walk", ours) / t("tree-walk", "rg --files") : 0
    row("(6) walking a real tree by git's rules: at most 1.2 x rg --files",
        sprintf("%.2f x (%.1f ms against %.1f ms)", ratio, t("tree-walk", ours) * 1e3,
                t("tree-walk", "rg --files") * 1e3), ok && ratio <= 1.2)

    # Memory: the largest text held plus a small constant (16 MiB), whatever is refused or
    # streamed. The list of names is held too, whatever the files hold: it is counted apart, at
    # 256 bytes a name. Named: the largest file accepted and the 4 GB file refused; then the
    # most any corpus needed over the text and the names it held.
    ok = 0
    worst = -1
    for (c in corpora) {
        if (!(("rss", c) in fig) || !(("held", c) in fig)) {
            continue
        }
        over = (fig["rss", c] * 1024 - fig["held", c] - 256 * fig["files", c]) / 1048576
        if (over > worst) {
            worst = over
            worstCorpus = c
        }
        ok = 1
    }
    ok = ok && worst <= 16
    text = sprintf("largest file accepted (limit): %.1f MiB holding %.1f MiB of text; 4 GB sparse file refused: %.1f MiB; at most %.1f MiB over the text and the names held (%s)",
                   fig["rss", "limit"] / 1024, fig["held", "limit"] / 1048576,
                   fig["rss", "sparse"] / 1024, worst, worstCorpus)
    if (("rss", "scale-200000") in fig) {
        text = text sprintf("; 200,000 names: %.1f MiB", fig["rss", "scale-200000"] / 1024)
    }
    row("peak memory: the largest text held plus at most 16 MiB (and 256 bytes a listed name)",
        text, ok)
    big = "scale-1000000"
    ok = ("rss", big) in fig && fig["rss", big] > 0
    row(sprintf("peak memory with %d listed names under 250 MB", fig["files", big]),
        ok ? sprintf("%.1f MB", fig["rss", big] * 1024 / 1e6) : "not measured",
        ok && fig["files", big] >= 1000000 && fig["rss", big] * 1024 < 250e6)
}

function regexTargets(  n, patterns, k, q, mine, pcre, own, ok) {
    n = split("needle\\w* \\bneed(le|ful)\\b", patterns, " ")
    for (k = 1; k <= n; ++k) {
        q = "'" patterns[k] "'"
        mine = "dry run -r " q
        pcre = "rg -j1 -c -i -P " q
        own = "rg -j1 -c -i " q
        ok = has("wall", "regex", mine) && has("wall", "regex", pcre) && has("wall", "regex", own)
        ok = ok && t("regex", mine) <= t("regex", pcre) && t("regex", mine) <= 1.3 * t("regex", own)
        row("(8) -r " q ": not slower than rg -j1 -P, within 1.3 x rg -j1",
            sprintf("%.3f s; rg -P %.3f s; rg %.3f s", t("regex", mine), t("regex", pcre),
                    t("regex", own)), ok)
    }
}
