#pragma once

#include <string>

namespace morvanta::test {

// Made with Debian's `argon2` command (-id -m 3 -t 1 -p 1 -l 32 -e).
inline const std::string kDemoPasswordHash =  // 'correct horse', salt 'saltsalt01'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMQ$TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY";
inline const std::string kDemoPinHash =  // '2468', salt 'saltsalt03'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMw$l4G00TcOcmED3wk0slVSfVvq9z8N246RyM7CHRlR3y4";

}  // namespace morvanta::test
