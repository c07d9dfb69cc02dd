module zarvel.example/bench/go-peer

go 1.21
