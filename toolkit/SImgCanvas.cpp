#include "toolkit/SImgCanvas.h"

// Painting the skin and laying out children are SWindow's; the class gives the element its
// own name so the program can find canvases by class.
