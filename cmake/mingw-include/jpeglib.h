/* Under <windows.h> libjpeg's Windows jconfig.h leaves out its "boolean" typedef (rpcndr.h has
   one at global scope), but JUCE includes jpeglib.h inside a namespace of its own and looks the
   type up there. Declaring it here, in the including scope, mends that. */
typedef unsigned char boolean;
#include_next <jpeglib.h>
