// The desktop program: no options; see core/arranque.h for its start-up order.
#include "app/arranque.h"

int main() { return studio::runDesktop(); }
