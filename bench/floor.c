/* COMPARISON FLOOR for bench/run.sh, not part of lane_split: the least that any split of data.hex
 * into four lane images does, in system calls alone. One read of the word image, then each lane
 * image removed, made anew, written in one call and closed: no check, no error handling, nothing
 * kept safe. Made anew rather than truncated: Linux's ext4 starts writing a truncated file out to
 * the disk when it is closed, which costs more than the removal. A time below this one is out of
 * reach of a program that writes four files. */
#include <fcntl.h>
#include <unistd.h>

enum { words = 1021, header = 9 };
static char in[header + 9 * words + 1], out[header + 3 * words];

int main(void) {
    int fd = open("data.hex", O_RDONLY);
    long got = read(fd, in, sizeof in);
    close(fd);
    char name[] = "data1.hex";
    for (int k = 0; k < 4; ++k) {
        int size = header;
        for (int i = 0; i < header; ++i) out[i] = "v2.0 raw\n"[i];
        for (const char *word = in + header; word + 9 <= in + got && size < (int)sizeof out; word += 9) {
            out[size++] = word[2 * k];
            out[size++] = word[2 * k + 1];
            out[size++] = '\n';
        }
        name[4] = (char)('1' + k);
        unlink(name);
        int lane = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (write(lane, out, (unsigned)size) < 0) return 1;
        close(lane);
    }
    return 0;
}
