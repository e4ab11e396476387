// The table: every figure and verdict printed as it is measured, and all of them again at the end.
#include <stdio.h>

#include "bench/driver/bench.h"

namespace lvrbench {

namespace {

struct Row {
    std::string section, item, figure, value, target, verdict;
};

std::vector<Row> rows;

}  // namespace

int missed = 0;
int undecided = 0;

std::string Fmt(const char* f, double v) {
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}

void Figure(const std::string& section, const std::string& item, const std::string& figure, const std::string& value) {
    rows.push_back({section, item, figure, value, "", ""});
    printf("  %-10s %-22s %-30s %21s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str());
    fflush(stdout);
}

// gating false: the verdict is shown but does not make the bench fail.
void Verdict(const std::string& section, const std::string& item, const std::string& figure, const std::string& value,
             const std::string& target, bool met, bool gating) {
    std::string verdict = met ? "ok" : gating ? "MISSED" : "missed (not gating)";
    if (!met && gating) ++missed;
    rows.push_back({section, item, figure, value, target, verdict});
    printf("  %-10s %-22s %-30s %21s  %-10s %s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str(),
           target.c_str(), verdict.c_str());
    fflush(stdout);
}

void RatioVerdict(const std::string& section, const std::string& item, const std::string& figure, const RatioStats& st,
                  const std::string& target, double limit, bool strict) {
    Outcome o = Judge(st, limit, strict);
    std::string value = Fmt("%.3f", st.median) + Fmt(" [%.3f,", st.low) + Fmt("%.3f]", st.high);
    std::string verdict = o == MET ? "ok" : o == NOT_MET ? "MISSED" : "undecided (interval spans the target)";
    if (o == NOT_MET) ++missed;
    if (o == UNDECIDED) ++undecided;
    rows.push_back({section, item, figure, value, target, verdict});
    printf("  %-10s %-22s %-30s %21s  %-10s %s\n", section.c_str(), item.c_str(), figure.c_str(), value.c_str(),
           target.c_str(), verdict.c_str());
    fflush(stdout);
}

void PrintTable() {
    printf("\n%-10s | %-22s | %-30s | %21s | %-10s | %s\n", "section", "case", "figure", "value", "target", "verdict");
    printf("%s\n", std::string(120, '-').c_str());
    for (const auto& r : rows)
        printf("%-10s | %-22s | %-30s | %21s | %-10s | %s\n", r.section.c_str(), r.item.c_str(), r.figure.c_str(),
               r.value.c_str(), r.target.c_str(), r.verdict.c_str());
}

}  // namespace lvrbench
