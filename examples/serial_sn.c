/* serial_sn: prints the serial number of the card on a terminal's reader.
 *   usage: serial_sn PORT [ADDRESS]
 *   build: cc serial_sn.c $(pkg-config --cflags --libs velk100) -o serial_sn
 * Exit status: the command's result code (0 success), 1 when the port did not open. */
#include <velk100.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    uint8_t sn[6];
    int32_t result;
    if (argc < 2) return fprintf(stderr, "usage: %s PORT [ADDRESS]\n", argv[0]), 2;
    if (!OpenVelk(0, 0)) return 1; /* no host window; 0: serial mode */
    /* The library takes each reply from the line itself: no frame handling here. */
    VelkSetSessionOption(VELK_OPTION_REPLY_ASSEMBLY, 1);
    if (!StartComm(argv[1], "115200,n,8,0")) {
        fprintf(stderr, "cannot open %s: %s\n", argv[1], VelkLastErrorText());
        CloseVelk();
        return 1;
    }
    result = ReadCardSN(argc > 2 ? atoi(argv[2]) : 1, sn);
    if (result == VELK_OK)
        printf("%02X%02X%02X%02X%02X%02X\n", sn[0], sn[1], sn[2], sn[3], sn[4], sn[5]);
    else if (result == VELK_NO_REPLY) /* the reason: "no reply from terminal 1 within 5000 ms" */
        fprintf(stderr, "ReadCardSN: %s\n", VelkLastErrorText());
    else
        fprintf(stderr, "ReadCardSN: result %d\n", result);
    StopComm();
    CloseVelk();
    return result;
}
