// Records a medium of COUNT files into CATALOG as VOLUME, and once WAIT rows are written, still
// inside the transaction, says "halfway" and waits for standard input to close: the tests
// kill it there, or read the catalog meanwhile and then let it finish.
//   archive_record_helper CATALOG VOLUME COUNT WAIT

#include "archive/catalog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace fardello::archive;

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const std::string volume = argv[2];
    const size_t wait = size_t(std::atoll(argv[4]));
    try {
        std::unique_ptr<Catalog> catalog = Catalog::Open(argv[1], true);
        std::vector<FileRecord> files;
        for (long i = 0, n = std::atol(argv[3]); i < n; ++i)
            files.push_back({"/" + volume + "/f" + std::to_string(i), "/src/" + volume + "/f" + std::to_string(i), i, i, std::nullopt});
        MediumRecord m;
        m.name = volume;
        m.volumeId = volume;
        m.volumeCreated = "2025010112000000";
        bool waited = false;
        const int64_t id = catalog->Record(m, files, {}, [&](size_t rows) {
            if (!waited && rows >= wait) {
                waited = true;
                std::printf("halfway\n");
                std::fflush(stdout);
                char c;
                while (::read(0, &c, 1) > 0) {
                }
            }
            return true;
        });
        std::printf("recorded %lld\n", static_cast<long long>(id));
    } catch (const CatalogError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
