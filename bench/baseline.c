/* COMPARISON BASELINE for bench/run.sh, not part of lane_split: the plainest possible split
 * of data.hex into four lane images with stdio, checking nothing at all. */
#include <stdio.h>

int main(void) {
    char line[64];
    FILE *in = fopen("data.hex", "r");
    FILE *out[4] = {fopen("data1.hex", "w"), fopen("data2.hex", "w"), fopen("data3.hex", "w"), fopen("data4.hex", "w")};
    for (int k = 0; k < 4; ++k) fputs("v2.0 raw\n", out[k]);
    fgets(line, sizeof line, in);
    for (int n = 0; n < 1021 && fgets(line, sizeof line, in); ++n) {
        for (int k = 0; k < 4; ++k) fprintf(out[k], "%c%c\n", line[2 * k], line[2 * k + 1]);
    }
    return 0;
}
