/* COMPARISON FLOOR for bench/run.sh, not part of lane_split: a program that does nothing, built
 * and linked as the tools are, so that its time is what start-up alone costs. */
int main(void) { return 0; }
