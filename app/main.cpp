#include "BeadgridApp.h"

int main(int argc, char **argv)
{
    return BeadgridApp::run(argc, argv);
}
